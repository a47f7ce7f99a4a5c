-- Table hash access with string keys.
local keys = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"}
local t = {}
for i = 1, #keys do t[keys[i]] = i end
local s = 0
for j = 1, 700 do
  for i = 1, 2000 do
    t.alpha = (t.alpha + t.beta) % 1000
    t.gamma = t.gamma + 1
    if t.gamma > 30000 then t.gamma = 0 end
    local k = keys[i % 8 + 1]
    t[k] = (t[k] + i) % 5000
    s = (s + t.delta + t[k]) % 20000
  end
end
print(s, t.alpha, t.gamma)
