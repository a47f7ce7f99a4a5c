-- goto and labels, including jumps that leave blocks with captured locals.
do
  goto skip
  f()
  ::skip::
end
for i = 1, 3 do
  for j = 1, 3 do
    if j == i then goto continue end
    f(i, j)
    ::continue::
  end
end
do
  local k = 0
  ::top::
  k = k + 1
  if k < 3 then goto top end
end
do
  local x = 1
  ::again::
  local y = x
  local function c() return y end
  if y then goto again end
end
while true do
  local v = f()
  local function cap() return v end
  if v then goto out end
end
::out::
do
  goto fwd
  local z
  ::fwd::
end
if a then goto l1 end
f()
::l1::
if a then goto l1 else f() end
repeat
  local w = f()
  if w then goto cont end
  do local function g() return w end g() end
  ::cont::
until w
do
  local u = 1
  local function g() return u end
  goto done
end
::done::
;;
::x1:: ::x2::
