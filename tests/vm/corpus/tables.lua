-- Table constructors: empty, mixed, a trailing call or vararg, batches of
-- fifty and size hints.
local function f(...)
  local e = {}
  local t1 = {1, 2, 3}
  local t2 = {x = 1, y = 2, [3] = 4, ["z"] = 5}
  local t3 = {1, x = 2, 3, [4] = 5; 6}
  local t4 = {f()}
  local t5 = {f(), f()}
  local t6 = {...}
  local t7 = {1, ...}
  local t8 = {(f())}
  local t9 = {f(), nil}
  local t10 = {{}, {{}}, {x = {}}}
  local t11 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, x = 1, f()}
  local t12 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50}
  local t13 = {a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, i = 9}
  local t14 = {[f()] = f(), [1 + 1] = 2, [true] = false}
  t1.x = {y = {z = 1}}
  return {f()}
end
