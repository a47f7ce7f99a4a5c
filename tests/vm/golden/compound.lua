local a, t = 1, {}
local function f()
  a += 1
end
a -= 2
g *= 3
t.k /= 4
t[a] %= 5
t[a + 1] ^= 6
t.x.y \= 7
a &= 8
a |= 9
a ^^= 10
a <<= 11
a >>= 12
a >>>= 13
a <<>= 14
a >><= 15
a ..= "s"
