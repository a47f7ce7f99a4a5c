-- if/elseif/else, while, repeat, numeric and generic for, break.
local a, b, c = f()
if a then
  a = 1
elseif b then
  a = 2
elseif c then
  a = 3
else
  a = 4
end
if a then
  if b then
    if c then a = 1 else a = 2 end
  elseif c then
    b = 1
  end
else
  c = 1
end
if a then else b = 1 end
if a then end
while a do
  a = a - 1
  if a == 5 then break end
end
while true do
  if b then break end
  b = f()
end
repeat
  local x = f()
  a = a + x
until x > 10
repeat
  local y = f()
  local function h() return y end
until y
repeat a = a + 1 until a
for i = 1, 10 do
  a = a + i
end
for i = 10, 1, -1 do
  a = a - i
  if i == 3 then break end
end
for i = a, b, c do
  local j = i * 2
end
for k, v in pairs(t) do
  a = k
end
for k in next, t do end
for a1, a2, a3, a4 in f() do
  print(a1, a2, a3, a4)
end
for i = 1, 3 do
  for j = 1, 3 do
    if j == 2 then break end
    local function cap() return i + j end
  end
end
while a do
  local z = a
  local function cap() return z end
  if z then break end
end
do
  local q = 1
  do local q = 2 end
end
