-- Multiple assignment: adjustment, conflicts between targets, and targets
-- of every kind.
local a, b, c = 1, 2, 3
a, b = b, a
a, b, c = c, a
a, b = f()
a, b, c = f(), g()
a = f(), g()
local t = {}
t.x, t.y = 1, 2
a, a.x = 1, 2
t, t.x = {}, 3
t[a], a = 4, 5
t[a], t[b], a, b = 1, 2, 3, 4
local up = {}
local function w()
  up, up.x = 1, 2
  up.y, up = 3, 4
  g1, g2 = up, up
  g1.x, g1 = 1, 2
end
t.a.b.c = 1
t[1][2] = t[3]
t["k"] = t.k
t[true] = false
t[nil] = nil
x, y, z = ...
local p, q = ...
a, b = ...
t[a + 1], t[b .. "s"] = a, b
