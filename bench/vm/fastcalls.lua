-- Fast-function calls (math.max in stock Lua).
local m = fastmax or math.max
local s = 0
for j = 1, 600 do
  for i = 1, 10000 do
    s = (s + m(i % 1000, j) - m(j, i % 100)) % 20000
  end
end
print(s)
