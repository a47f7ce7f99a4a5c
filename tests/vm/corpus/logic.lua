-- Comparisons as values and as conditions; and/or chains with nil, false
-- and true constants; not.
local a, b, c = f()
local r
r = a == b
r = a ~= b
r = a < b
r = a <= b
r = a > b
r = a >= b
r = a == 1
r = 1 == a
r = 2 < a
r = a > 2
r = "s" == a
r = a == nil
r = a ~= false
r = a and b
r = a or b
r = a and b or c
r = a or b and c
r = (a or b) and c
r = a and nil
r = a or nil
r = nil and a
r = nil or a
r = false or a
r = true and a
r = a and true
r = a or false
r = true or a
r = false and a
r = a and 1 or 2
r = a == b and c or nil
r = not a
r = not not a
r = not (a == b)
r = not nil
r = not 1
r = not true
r = not (a and b)
r = not a == b
if a then f() end
if not a then f() end
if a == b then f() end
if a ~= b then f() end
if a < b and b < c then f() end
if a < b or b < c then f() end
if (a and b) or c then f() end
if a and (b or c) then f() end
if nil then f() end
if false then f() end
if true then f() end
if 1 then f() end
if not nil then f() end
while a and b do f() end
while a == nil or not b do f() end
r = a and b and c and a
r = a or b or c or a
r = (a == b) == (b == c)
g = a > b
t.x = a <= b and c
r = f(a == b, a and b)
return a and b
