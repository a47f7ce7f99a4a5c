-- run restarts the cart: with a parameter, without one (kept), with one of
-- 1500 characters (cut to 1023) and with one that has no text (empty, so
-- the restart keeps the parameter of the run, as without one).
cartdata("system_run_param")
n = dget(0)
dset(0, n + 1)
printh("run "..n.." param ["..stat(6).."] "..#stat(6))
if n == 0 then run("again") end
if n == 1 then run() end
if n == 2 then
  long = ""
  for i = 1, 1500 do long = long.."p" end
  run(long)
end
if n == 3 then run({}) end
printh("end of run "..n)
