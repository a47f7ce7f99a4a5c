€abc ÿ9 x _ A1 and nil
last