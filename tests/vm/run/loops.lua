-- Numeric loops never wrap; generic loops; while, repeat, break and goto.
local function run(a, b, c)
  local n, first, last = 0
  if c then
    for i = a, b, c do n = n + 1 first = first or i last = i end
  else
    for i = a, b do n = n + 1 first = first or i last = i end
  end
  print(n, first, last)
end
run(1, 3)
run(1, 3, 0)
run(3, 1)
run(3, 1, -1)
run(32767, 32767)
run(32760, 32767)
run(1, 32767, 4096)
run(-32767, -32768, -1)
run(-32760, -32768, -3)
run(32766, 32767, 0.5)
run(0, 1, 0.25)
run(1, 0x7fff.ffff, 16384)
run("2", "4", "1")
print(pcall(run, "x", 1))
print(pcall(run, 1, {}))
print(pcall(run, 1, 2, "step"))
-- The loop variable is a fresh copy each pass.
for i = 1, 3 do local j = i i = 10 io = j end
print(io)

-- Generic for: the iterator, its state and control value.
local function range(n)
  return function(s, i) if i < s then return i + 1, (i + 1) * 2 end end, n, 0
end
local acc = ""
for i, d in range(4) do acc = acc .. i .. ":" .. d .. " " end
print(acc)
local function stateless(t, i)
  i = i + 1
  if t[i] then return i, t[i] end
end
for i, v in stateless, {"a", "b", "c"}, 0 do acc = acc .. v end
print(acc)
for _ in range(0) do print("never") end

-- while, repeat with a local in its condition, break and goto.
local k = 0
while true do
  k = k + 1
  if k >= 4 then break end
end
repeat local stop = k <= 1 k = k - 1 until stop
print(k)
for i = 1, 3 do
  for j = 1, 3 do
    if j == 2 then goto continue end
    acc = i .. j
    ::continue::
  end
end
print(acc)
local n = 0
::again::
n = n + 1
if n < 5 then goto again end
print(n)
