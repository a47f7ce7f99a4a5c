-- Metatables: every event of the shared subset.
local V = {}
V.__index = V
V.__add = function(a, b) return setmetatable({x = a.x + b.x}, V) end
V.__sub = function(a, b) return setmetatable({x = a.x - b.x}, V) end
V.__mul = function(a, b) return setmetatable({x = a.x * (b == 2 and 2 or b.x)}, V) end
V.__unm = function(a) return setmetatable({x = -a.x}, V) end
V.__eq = function(a, b) return a.x == b.x end
V.__lt = function(a, b) return a.x < b.x end
V.__le = function(a, b) return a.x <= b.x end
V.__len = function(a) return a.x end
local function part(v) if v == "s" or v == 1 then return v end return v.x end
V.__concat = function(a, b) return part(a) .. "&" .. part(b) end
V.__call = function(self, k) return self.x + k end
function V.new(x) return setmetatable({x = x}, V) end
function V:get() return self.x end
local a, b = V.new(3), V.new(4)
print((a + b).x, (a - b).x, (a * b).x, (a * 2).x, (-a).x)
print(a == b, a == V.new(3), a ~= b, a < b, a <= b, a > b, a >= b)
print(#a, a .. b, a .. "s", 1 .. a, a(10), a:get())
local defaults = setmetatable({}, {__index = function(t, k) return k .. "?" end})
print(defaults.x, defaults[1])
local log = {}
local store = {}
local proxy = setmetatable({}, {__index = store, __newindex = function(t, k, v) store[k] = v * 2 log[#log + 1] = k end})
proxy.a = 1 proxy.a = 5 proxy.b = 2
print(proxy.a, proxy.b, #log)
local chain = setmetatable({}, {__index = setmetatable({}, {__index = {deep = "yes"}})})
print(chain.deep, chain.none)
local onlylt = setmetatable({}, {__lt = function(x, y) return false end})
print(onlylt <= onlylt)
print(pcall(function() return a < 1 end))
print(pcall(function() return {} .. "x" end))
local ok, e = pcall(function() local q = setmetatable({}, {__call = 5}) return q() end)
print(ok, e)
print(pcall(error, V.new(1)) == false)
