-- String building with .. (strings stay under 32768 bytes).
local n = 0
for j = 1, 130 do
  local s = ""
  for i = 1, 2000 do
    s = s .. "x" .. (i % 10)
    if #s > 30000 then s = "" end
  end
  local line = ""
  for i = 1, 1000 do line = "a" .. i .. "b" .. j end
  n = (n + #s + #line) % 20000
end
print(n)
