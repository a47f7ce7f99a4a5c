-- Control flow, tables and integer arithmetic within the shared range.
local t = {}
for i = 1, 20 do t[i] = i * 3 % 7 end
local s = 0
for i = 1, #t do local v = t[i] if v > 3 then s = s + v elseif v == 0 then s = s - 1 else s = s + 1 end end
print(s, #t)
local n = 0
while n < 100 do n = n + 7 if n % 5 == 0 then break end end
print(n)
repeat n = n - 3 until n < 0
print(n)
for i = 10, 1, -3 do io_ = (io_ or "") .. i .. " " end
print(io_)
for i = 1, 0 do print("never") end
print(10 / 4, -7 % 3, 7 % 3, 2 ^ 8, -2 ^ 2, 100 - 200, 32000 + 700)
print(1 < 2, "a" < "b", 2 <= 2, not nil, nil == false, 1 == 1.0)
print(#"hello", "x" .. 10 .. "y")
local nested = {a = {b = {c = {}}}}
nested.a.b.c.d = "deep"
print(nested.a.b.c.d)
print(pcall(function() local x x.y = 1 end))
print(pcall(function() undefined_function() end))
print(pcall(function() return #5 end))
print(pcall(function() return -{} end))
print(pcall(function() for i = 1, "x" do end end))
local bad = nil
print(bad.field)
