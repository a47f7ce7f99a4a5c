// The lower folder's own record, which its files name freely.
#pragma once

struct Wick {
    int length;
    struct {
        int moths;
    } upper_lamp;
};

extern Wick lower_wick;
