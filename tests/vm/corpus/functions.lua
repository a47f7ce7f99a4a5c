-- Closures, varargs and select, method calls, returns, tail calls and
-- parenthesised calls.
local function f0() end
local function f1(a) return a end
local function f2(a, b, ...) return ... end
local function f3(...) local a, b = ... return select("#", ...), select(2, ...) end
local function f4(...) local t = {...} return #t end
local function f5(...) return f1(...) end
local function f6(...) return (f1(...)) end
local function f7(...) return ..., 1 end
local function f8(a) return a, f1(a) end
local function f9() return f1(1), f1(2) end
local function f10() return (f1(1)) end
local function f11() f1(f2(f3())) end
local function f12(...) f1(...) ; f1(..., 1) ; f1(1, ...) end
local obj = {}
function obj:m(a) return self.x + a end
function obj.n(a) return a end
obj:m(1)
obj.n(2)
obj:m(obj:m(1))
local r = obj:m(1) + obj.n(2)
print "x"
print [[long]]
print {1, 2}
obj:m "s"
obj:m {}
f1(1)(2)(3)
f1(1).x:y(2)
local a = (f1(1))
local b, c = (f2())
local s = ("x"):rep(3)
return f1(a), b
