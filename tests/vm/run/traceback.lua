-- Tracebacks: how each kind of level is named, tail calls, deep stacks and
-- the argument forms of trace. The run ends with an error whose report
-- carries the assert message and the traceback of the failed level.
local function show(label, text)
  print("-- " .. label)
  print(text)
end

-- Nested Lua calls: a field, a method, a global and a local.
local obj = {}
function obj.field() show("nested", trace()) end
function obj:method() obj.field() end
function global_fn() obj:method() end
local function local_fn() global_fn() end
local_fn()

-- A tail call leaves a mark where the calls it replaced were.
local function tail_target() show("tail call", trace("with a message")) end
local function tail_caller() return tail_target() end
tail_caller()

-- A metamethod handler and a for iterator.
local v = setmetatable({}, {__shl = function(a, b)
  show("metamethod", trace())
  return 0
end}) << 1
for k in function(s, c)
  if c then return nil end
  show("for iterator", trace())
  return 1
end, nil, nil do end

-- A C function called by a C function: named from the globals, or from a
-- table held in them.
pcall(pcall, function() show("C function of the globals", trace()) end)
lib = {call = pcall}
pcall = nil
lib.call(lib.call, function() show("C function of a table", trace()) end)
pcall = lib.call

-- Deep stacks: levels 1-10 and the last 11 show when the last level is
-- past 22.
local function leaf(label) show(label, trace()) end
local function recurse(n, label)
  if n == 0 then leaf(label) else recurse(n - 1, label) end
end
recurse(26, "last level 29")
recurse(19, "last level 22")

-- The argument forms: [thread,] [message [, level]].
local function forms()
  show("no message", trace(nil))
  show("level 2", trace("from the caller", 2))
  show("number message, fractional level", trace(12, 1.9))
  show("past the last level", trace("none", 5))
  local t = {}
  print(trace(t) == t, trace(true))
  -- Resumed until the explicit yield hands its value over (a budget yield
  -- hands none).
  local co = cocreate(function(a) yield(a) end)
  repeat local ok, got = __coresume(co, 1) until got == 1
  show("a suspended thread, from level 0", trace(co))
  show("a thread, with a message, from level 1", trace(co, "in co", 1))
  local done = cocreate(function() end)
  while costatus(done) ~= "dead" do __coresume(done) end
  show("a finished thread", trace(done))
end
forms()

local function fails() assert(false, "the end") end
local function fails_in_tail() return fails() end
fails_in_tail()
