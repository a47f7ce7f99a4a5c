-- assert with a function as its message.
assert(false, function() end)
