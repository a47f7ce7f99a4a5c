// Variants of the built data.pod for the start-up failure cases, as bytes.
#pragma once

#include <string>
#include <vector>

struct PodFixture {
    const char *name;
    std::string bytes;  // the data.pod to use
    bool present;       // false: no data.pod at all
    const char *item;   // the item the reader blames, as in its reason
};

struct KeshPod;

// A new pod of 1x1 blanks with a file item of the text in the slot.
KeshPod *pod_with_text(const char *text, int slot);
// The built data.pod's bytes.
std::string built_data_pod();
// Every way start-up refuses a data file.
std::vector<PodFixture> broken_data_pods();
