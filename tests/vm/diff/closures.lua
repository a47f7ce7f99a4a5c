-- Closures, upvalues, varargs and tail calls.
local function counter(start)
  local n = start
  return function(step) n = n + (step or 1) return n end
end
local c1, c2 = counter(0), counter(100)
print(c1(), c1(5), c2(), c1())
local fs = {}
for i = 1, 5 do fs[#fs + 1] = function() return i * i end end
local acc = 0
for i = 1, #fs do acc = acc + fs[i]() end
print(acc)
local function va(...)
  local a, b, c = ...
  return fastnargs(...), a, b, c, ...
end
print(va())
print(va(1))
print(va(1, nil, 3, nil))
print((va(9, 8)))
local function sum(...)
  local s, t = 0, {...}
  for i = 1, #t do s = s + t[i] end
  return s
end
print(sum(1, 2, 3, 4, 5, 6, 7, 8, 9, 10))
local function tail(n, acc) if n == 0 then return acc end return tail(n - 1, acc + n) end
print(tail(200, 0))
local function outer()
  local x = 1
  local function mid()
    local function inner() x = x * 2 return x end
    return inner
  end
  return mid(), function() return x end
end
local dbl, peek = outer()
dbl() dbl()
print(peek())
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(20))
print(fastnargs(va(1, 2)), fastmax(3, 17))
