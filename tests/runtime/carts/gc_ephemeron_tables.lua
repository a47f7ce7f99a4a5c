-- A chain of 24,000 keys over 64 weak-keyed tables: each link (a key and,
-- as its value, the next key) in a table drawn at random, the links made
-- in shuffled order, and garbage every frame so that collections keep
-- coming. The chain lives while its head is held and goes once it is not;
-- frames keep coming all the while.
srand(7)
tables = {}
for i = 1, 64 do tables[i] = setmetatable({}, {__mode = "k"}) end
keys, order = {}, {}
for i = 1, 24001 do keys[i] = {} end
for i = 1, 24000 do order[i] = i end
for i = 24000, 2, -1 do
  local j = flr(rnd(i)) + 1
  order[i], order[j] = order[j], order[i]
end
for n = 1, 24000 do
  local i = order[n]
  tables[flr(rnd(64)) + 1][keys[i]] = keys[i + 1]
end
head = keys[1]
keys, order = nil, nil
function links()
  local c = 0
  for t in all(tables) do
    for k in pairs(t) do c += 1 end
  end
  return c
end
frames = 0
function _update60()
  local junk = {}
  for i = 1, 2000 do junk[i] = {i} end
  frames += 1
  if frames == 60 then
    printh("frames 60 links " .. links())
    head = nil
  elseif frames == 62 then
    stat(0)
    printh("dropped links " .. links())
    printh("frames " .. frames)
    printh("done")
    stop()
  end
end
