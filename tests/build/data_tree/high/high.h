// The upper folder's records, and a number, which is no record.
#pragma once

struct Lamp {
    int lit;
    int moths;
};

extern Lamp upper_lamp;
extern Lamp *spare_lamp;
extern int lamp_count;
