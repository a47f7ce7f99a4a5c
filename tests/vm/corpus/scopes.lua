-- Locals, globals and upvalues: declarations, shadowing, nil padding and
-- captured variables at every depth.
local a
local b, c = 1
local d, e, f = 1, 2, 3, 4
local g, h = (function() return 1, 2 end)()
local i, j, k = ...
x = 1
y, z = x, a
local x = x
do
  local x = x + 1
  print(x)
end
local function outer(p, q)
  local r = p
  local function middle()
    local s = r + q
    return function()
      s = s + 1
      r = s
      x = r
      return s, q, glob
    end
  end
  return middle
end
local n1, n2, n3
local n4
n1 = nil
local m1, m2 = nil, nil
local t = nil
function global_fn(a, b) return a end
function outer_tab.field.sub(a) return a end
function outer_tab.field:method(a) return self, a end
local u = {}
function u.f() return u end
a, b = nil
c, d, e = 1
