local a = f()
local r
r = ~a
r = @a
r = %a
r = $a
r = ~5
r = @0x5f00
r = -5
r = -a
r = #a
r = not nil
r = not a
r = @a + 1
r = -a ^ 2
