-- Arithmetic on 16.16 numbers: wrapping, the added operators, and strings
-- that convert.
local a, b = 7, 2
print(a + b, a - b, a * b, a / b, a % b, a ^ b)
print(32767 + 1, -32768 - 1, -(-32768), 0x7fff.ffff + 0x0.0001)
print(7 \ 2, -7 \ 2, 7.5 \ 1, 1 / 0, -1 / 0, 5 % 0)
print(-7 % 3, 7 % -3, 5.5 % 2)
print(0x0f0f & 0x00ff, 0x0f0f | 0x00ff, 0x0f0f ~ 0x00ff, 0x0f0f ^^ 0x00ff, ~0)
print(1 << 4, 256 >> 4, -256 >> 4, -256 >>> 28, 1 <<> 31, 2 >>< 1)
local c = 3
c += 2 print(c) c -= 1 print(c) c *= 3 print(c) c /= 4 print(c)
c \= 1 print(c) c %= 2 print(c) c ^= 3 print(c) c |= 6 print(c)
c &= 3 print(c) c ^^= 1 print(c) c <<= 2 print(c) c >>= 1 print(c)
c >>>= 1 print(c) c <<>= 16 print(c) c >><= 16 print(c)
-- Numeric strings take part; "n" or "N" never converts.
print("10" + 1, "0x10" * 2, " 3 " - 1, -"2", "1.5" \ 1, ~"0")
print(pcall(function() return "inf" + 1 end))
print(pcall(function() return 1 + "nan" end))
print(pcall(function() return {} - 1 end))
-- Operands from registers, constants and upvalues.
local k = 100
local function up() return k + 1, 1 + k, k * k end
print(up())
-- Logic: and, or and not keep or drop their operands.
local n, f, five = nil, false, 5
local r1, r2, r3 = n or five, five and n, f or n
print(r1, r2, r3, not n, not five, not not f, n == f)
