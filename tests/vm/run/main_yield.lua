-- yield() in the main program ends the slice; the program goes on in the
-- next one with yield's results empty.
print("first slice")
print(yield())
print("second slice")
print(yield(1, 2))
print("third slice")
