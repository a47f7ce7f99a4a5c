-- Lua function calls: fixed arguments, results, a closure and a method.
local function add(a, b) return a + b end
local function mix(a, b, c) return add(a, b) % 1000 + c end
local acc = {n = 0}
function acc:bump(v) self.n = (self.n + v) % 10000 return self.n end
local s = 0
for j = 1, 300 do
  for i = 1, 10000 do
    s = mix(s, i, 1) % 20000
    acc:bump(s)
  end
end
print(s, acc.n)
