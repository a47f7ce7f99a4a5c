-- Coroutines: values in and out, status, errors, nesting, and budget
-- interruptions hidden by coresume.
local function step(co, ...)
  local r = {__coresume(co, ...)}
  while r[1] and r[2] == nil and costatus(co) == "suspended" do r = {__coresume(co)} end
  return r[1], r[2], r[3], r[4]
end

local co = cocreate(function(a, b)
  print("start", a, b)
  local c, d = yield(a + b, "sum")
  print("got", c, d)
  local e = yield("empty")
  return "end", e
end)
print(costatus(co))
print(step(co, 1, 2))
print(costatus(co))
print(step(co, "x", "y"))
print(step(co, "last"))
print(costatus(co))
print(step(co))

-- An error ends the coroutine; its value comes back with false.
local bad = cocreate(function() local x = nil; yield("before") return x.field end)
print(step(bad))
print(step(bad))
print(costatus(bad), step(bad))
local thrower = cocreate(function() error({code = 7}) end)
local ok, err = step(thrower)
print(ok, err.code)

-- A coroutine sees itself running; its resumer is normal meanwhile.
local outer
local inner = cocreate(function()
  print("inner sees outer", costatus(outer))
  print("inner resumes outer", __coresume(outer))
  yield("i")
end)
outer = cocreate(function()
  print("outer sees itself", costatus(outer))
  print("outer resumes itself", __coresume(outer))
  print("inner yields", step(inner))
  return "o"
end)
print(step(outer))
print(costatus(outer), costatus(inner))

-- A generator, and a pcall inside a coroutine that yields through it.
local function gen(n)
  return cocreate(function() for i = 1, n do yield(i * i) end return nil end)
end
local g = gen(4)
local squares = ""
while true do
  local _, v = step(g)
  if not v then break end
  squares = squares .. v .. " "
end
print(squares)
local p = cocreate(function()
  local ok, v = pcall(function() local got = yield("in pcall") return got * 2 end)
  print("pcall gave", ok, v)
  local ok2, e = pcall(function() yield("again") error("after resume") end)
  print("pcall caught", ok2, e)
  return "p done"
end)
print(step(p))
print(step(p, 21))
print(step(p))

-- Long work in a coroutine: coresume hides budget interruptions.
local long = cocreate(function(n)
  local s = 0
  for i = 1, n do s = s + i % 7 end
  return s
end)
print(coresume(long, 2000))
print(coresume(long))
print(pcall(cocreate, 1))
print(pcall(__coresume, 1))
print(pcall(costatus))
