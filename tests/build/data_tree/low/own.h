// The lower folder's own record, which its files name freely.
#pragma once

struct Wick {
    int length;
    struct {
        int moths;
    } lamp;
};

extern Wick wick;
