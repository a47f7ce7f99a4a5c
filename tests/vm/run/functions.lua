-- Closures, upvalues, varargs, tail calls and the call forms.
local function counter()
  local n = 0
  return function() n = n + 1 return n end, function() return n end
end
local inc, get = counter()
inc() inc()
local inc2 = counter()
inc2()
print(get(), inc2())

-- Upvalues shared by closures made in one scope, and fresh per iteration.
local fs = {}
for i = 1, 3 do fs[i] = function() return i end end
print(fs[1](), fs[2](), fs[3]())
local shared = {}
do
  local x = 0
  shared.set = function(v) x = v end
  shared.get = function() return x end
end
shared.set(9)
print(shared.get())
local w = 0
while w < 3 do
  w = w + 1
  local captured = w * 10
  fs[w] = function() return captured end
  if w == 2 then break end
end
print(fs[1](), fs[2](), fs[3]())

-- The same prototype closed over the same upvalues reuses its closure.
local function maker() return function() return 1 end end
print(maker() == maker())
local a1 = 1
local function twice() return function() return a1 end end
print(twice() == twice())

-- Varargs: adjusted, counted, passed on, and in table constructors.
local function count(...) return fastnargs(...) end
local function pass(...) return ... end
local function two(...) local a, b = ... return a, b end
print(count(), count(nil), count(1, 2, 3), count(pass(1, 2)), count(pass(1, 2), 3))
print(two(1), two(1, 2, 3))
print(pass(1, nil, 3))
print((pass(4, 5, 6)))
local packed = {pass(1, 2, 3)}
print(#packed, packed[3])
local function fixed_and_rest(a, b, ...) return a, b, count(...) end
print(fixed_and_rest(1), fixed_and_rest(1, 2, 3, 4))
local big = {}
for i = 1, 60 do big[i] = i end
local function sum(...)
  local t = {...}
  local s = 0
  for i = 1, #t do s = s + t[i] end
  return s, #t
end
print(sum(pass(1, 2, 3)), sum(big[1], big[2], big[60]))

-- Tail calls run in constant stack; the last call of a chain returns its values.
local function loop(n, acc) if n == 0 then return acc, "done" end return loop(n - 1, acc + 1) end
print(loop(1000, 0))
local function tail_to_c(...) return fastmax(...) end
print(tail_to_c(3, 8))
local function tail_varargs(...) return pass(...) end
print(tail_varargs(7, 8, 9))

-- Fast functions: one number back, nil for further wanted results.
local f1, f2 = fastmax(1, 2)
print(f1, f2, fastmax(), fastnargs(1, nil, nil))
fastmax(5, 6)
local ft = {fastmax(1, 2)}
print(ft[1], #ft)

-- Methods and nested calls.
local obj = {v = 5}
function obj:get(d) return self.v + d end
function obj.static(x) return x * 2 end
print(obj:get(1), obj.static(4), obj.get(obj, 2))
local deep = {a = {b = {c = function() return "deep" end}}}
print(deep.a.b.c())
print(pcall(pcall))
