// Scripted game controllers behind the controller code's host table:
// devices present by index, their readings, and every open and close.
#pragma once

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "framework/platform/joystick.h"

struct FakeJoyDevice {
    int id = 0;           // instance id
    bool mapped = true;   // a game controller (else a plain joystick)
    bool opens = true;
    std::string name = "pad";
    int axes[32] = {};
    int buttons[15] = {};
    bool attached = true;
    int num_axes = 6, num_buttons = 15, num_balls = 0;
};

// An open handle: of a controller (with its own joystick handle) or of a
// plain joystick.
struct FakeJoyHandle {
    int id;
    bool controller;
    FakeJoyHandle *joystick;
    int closes;
};

class FakeJoy {
public:
    std::vector<FakeJoyDevice> devices;  // present now, by host index
    std::deque<FakeJoyHandle> handles;   // every handle opened
    std::vector<std::string> guids;      // mappings known, by their first field

    FakeJoy()
    {
        self() = this;
        kesh_joy_host = host();
    }
    ~FakeJoy()
    {
        self() = nullptr;
        kesh_joy_host_use_sdl();
    }
    FakeJoy(const FakeJoy &) = delete;
    FakeJoy &operator=(const FakeJoy &) = delete;

    // A device by instance id (null when it was unplugged).
    FakeJoyDevice *device(int id)
    {
        for (FakeJoyDevice &d : devices)
            if (d.id == id)
                return &d;
        return nullptr;
    }
    // Two controllers, ids 1 and 2, connected in slots 0 and 1 over
    // cleared slot records; the controller code counts as started.
    void connect_two()
    {
        devices = {FakeJoyDevice{}, FakeJoyDevice{}};
        devices[0].id = 1;
        devices[1].id = 2;
        std::memset(metacon, 0, sizeof metacon);
        connect_joystick(0, 0);
        connect_joystick(1, 1);
        kesh_joystick_inited = 1;
    }
    // How often each handle of the device (by instance id) was closed, in
    // the order they were opened.
    std::vector<int> closes(int id) const
    {
        std::vector<int> n;
        for (const FakeJoyHandle &h : handles)
            if (h.id == id)
                n.push_back(h.closes);
        return n;
    }

private:
    static FakeJoy *&self()
    {
        static FakeJoy *p;
        return p;
    }
    static FakeJoyHandle *h(void *p) { return static_cast<FakeJoyHandle *>(p); }
    static FakeJoyDevice *at(int index)
    {
        auto &d = self()->devices;
        return index >= 0 && index < (int)d.size() ? &d[index] : nullptr;
    }
    static FakeJoyDevice *of(void *p) { return p ? self()->device(h(p)->id) : nullptr; }
    static void *open(int index, bool controller)
    {
        FakeJoyDevice *d = at(index);
        if (!d || !d->opens)
            return nullptr;
        auto &hs = self()->handles;
        FakeJoyHandle *j = nullptr;
        if (controller) {
            hs.push_back({d->id, false, nullptr, 0});
            j = &hs.back();
        }
        hs.push_back({d->id, controller, j, 0});
        return &hs.back();
    }

    static KeshJoyHost host()
    {
        KeshJoyHost k{};
        k.count = [] { return (int)self()->devices.size(); };
        k.has_mapping = [](int i) { return at(i) && at(i)->mapped ? 1 : 0; };
        k.controller_open = [](int i) { return open(i, true); };
        k.controller_close = [](void *c) { h(c)->closes++; };
        k.controller_joystick = [](void *c) -> void * { return h(c)->joystick; };
        k.joystick_open = [](int i) { return open(i, false); };
        k.joystick_close = [](void *j) { h(j)->closes++; };
        k.instance_id = [](void *j) { return h(j)->id; };
        k.device_instance_id = [](int i) { return at(i) ? at(i)->id : -1; };
        k.controller_name = [](void *c) { return of(c) ? of(c)->name.c_str() : ""; };
        k.joystick_name = [](void *j) { return of(j) ? of(j)->name.c_str() : ""; };
        k.num_axes = [](void *j) { return of(j) ? of(j)->num_axes : 0; };
        k.num_buttons = [](void *j) { return of(j) ? of(j)->num_buttons : 0; };
        k.num_balls = [](void *j) { return of(j) ? of(j)->num_balls : 0; };
        k.controller_mapping = [](void *c, char *out, int size) {
            std::snprintf(out, size, "map of %s", of(c) ? of(c)->name.c_str() : "?");
        };
        k.controller_attached = [](void *c) { return of(c) && of(c)->attached ? 1 : 0; };
        k.controller_axis = [](void *c, int a) { return of(c) && a < 32 ? of(c)->axes[a] : 0; };
        k.controller_button = [](void *c, int b) {
            return of(c) && b < 15 ? of(c)->buttons[b] : 0;
        };
        k.joystick_axis = [](void *j, int a) { return of(j) && a < 32 ? of(j)->axes[a] : 0; };
        k.joystick_button = [](void *j, int b) {
            return of(j) && b < 15 ? of(j)->buttons[b] : 0;
        };
        // "guid,name,..." adds (1) or updates (0); text without a comma fails.
        k.add_mapping = [](const char *m) {
            std::string s = m;
            size_t comma = s.find(',');
            if (comma == std::string::npos || comma == 0)
                return -1;
            std::string guid = s.substr(0, comma);
            for (const std::string &g : self()->guids)
                if (g == guid)
                    return 0;
            self()->guids.push_back(guid);
            return 1;
        };
        return k;
    }
};
