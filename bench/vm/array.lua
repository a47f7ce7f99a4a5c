-- Table array access: reads and writes of integer keys.
local t = {}
for i = 1, 1000 do t[i] = i % 17 end
local s = 0
for j = 1, 6000 do
  for i = 1, 999 do
    local v = t[i] + t[i + 1]
    t[i] = v % 97
    s = (s + v) % 20000
  end
end
print(s, t[1], t[500])
