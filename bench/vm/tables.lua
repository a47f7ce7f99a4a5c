-- Tables as sequences: built with add, walked with ipairs, pairs, next and
-- #, shrunk with deli, as carts use them every frame. (add takes its
-- position last, table.insert in the middle: only the two-argument form
-- means the same to both.)
local add = add or table.insert
local deli = deli or table.remove
local total = 0
for round = 1, 2500 do
  local t = {}
  for i = 1, 250 do add(t, i % 7) end
  for i, v in ipairs(t) do total = (total + v) % 9973 end
  for k, v in pairs(t) do total = (total + k % 3) % 9973 end
  local k, v = next(t)
  while k do
    total = (total + v) % 9973
    k, v = next(t, k)
  end
  for i = 1, 10 do total = (total + deli(t, 1)) % 9973 end
  while #t > 0 do total = (total + deli(t)) % 9973 end
end
print(total)
