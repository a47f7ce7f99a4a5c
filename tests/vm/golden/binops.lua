local a, b = f()
local r
r = a & b
r = a | b
r = a ^^ b
r = a ~ b
r = a << b
r = a >> b
r = a >>> b
r = a <<> b
r = a >>< b
r = a \ b
r = a & 1
r = 2 | gv
