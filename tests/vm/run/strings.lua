-- Strings: indexing by position, length, concatenation and comparison.
local s = "abc"
print(s[1], s[2], s[3], s[-1], s[-3], s[0], s[4], s[-4])
print(s["2"], s[1.9], s[-0.5], s.len, s.x, s[true])
print(#s, #"", #"hello world")
print("a" .. "b", "a" .. 1.5, 1 .. 2, "x" .. -3 .. "y", 0x7fff.ffff .. "")
local parts = ""
for i = 1, 5 do parts = parts .. i .. "," end
print(parts)
print("a" < "b", "abc" < "abd", "ab" < "abc", "" < "a", "b" <= "b", "B" < "a")
print("a\0b" < "a\0c", "a\0" > "a", "a" == "a", "a" ~= "b")
print(pcall(function() local x = "s"; x.y = 1 end))
print(pcall(function() local t = {f = "s"}; t.f.y = 1 end))
print(pcall(function() return "a" .. {} end))
print(pcall(function() return "a" .. nil end))
print(pcall(function() return "a" < 1 end))
-- A length of 32768 or more wraps as a 16.16 number.
local big = "x"
for i = 1, 15 do big = big .. big end
print(#big, #(big .. big .. "yz"))
-- Results either side of the interned length (40 bytes), from several
-- operands with numbers among them: the same text, and equal as keys.
local t = {}
for n = 38, 43 do
  local head = ""
  for i = 1, n - 6 do head = head .. "z" end
  local r = head .. 12 .. "-" .. 3.5 .. ""
  t[r] = n
  print(#r, r == head .. "12-3.5", t[head .. "12" .. "-3.5"], r)
end
