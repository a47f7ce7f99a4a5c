-- Every stock operator on registers, constants, upvalues and globals, with
-- constant folding inside the range the console shares with stock Lua.
local a, b = 5, 7
local r
r = a + b
r = a - 3
r = 3 * a
r = a / b
r = a % 4
r = a ^ 2
r = -a
r = #a
r = a .. b
r = a .. "x" .. b .. 1
r = (a .. b) .. (a .. b)
r = gx + gy
r = gx * 2 - gy / 3
r = 1 + 2
r = 2 * 3 + 1
r = 10 - 4 - 3
r = 2 ^ 3 ^ 2 - 500
r = -(-5)
r = - - 5
r = 100 % 7
r = 12 / 4
r = 1 / 0
r = 1 % 0
r = 0 / 0
r = 5 + a
r = a + 5 * b
r = (a + b) * (a - b)
r = -a * b
r = -a ^ 2
r = 2 ^ -a
r = #t + #"abc"
r = "a" .. "b"
r = 1 .. 2
local function up()
  r = a + b
  r = a * gx
  r = -a
  r = #a
  r = a .. b .. gx
  gx = a % b
end
r = a + (b + (a + (b + 1)))
r = ((((a + 1) + 2) + 3) + 4)
r = a + b + a * b + a - b / a % b
r = 32767
r = -32768
r = 0
r = 0 + 0
r = 65535 - 65535
r = 16384 * 2 - 1
