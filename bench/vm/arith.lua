-- Arithmetic loop: integer operations on locals, kept within +-32767.
local s, t = 0, 1
for j = 1, 1500 do
  for i = 1, 10000 do
    s = (s + i % 1000 * 3 - j) % 20000
    t = (t * 3 + i) % 9973 - 4000
  end
end
print(s, t)
