
_end_of_program=1
if _init then _init() end
_set_mainloop_exists(0)
if _mainloop then _set_mainloop_exists(1) end
if _update60 then _set_fps(60) _update=nil else _set_fps(30) end
if not _mainloop and (_draw or _update or _update60) then
 _set_mainloop_exists(2)
 function _mainloop()
  while true do
   _update_buttons(_update60 and 1 or 2)
   _startframe()
   local f=stat(7)
   if _update60 then
    if f==30 then _update60() _update_buttons(1) end
    _mark_cpu(0)
    _update60()
    _mark_cpu(1)
   elseif _update then
    if f==15 then _update() _update_buttons(2) end
    _mark_cpu(0)
    _update()
    _mark_cpu(1)
   else
    _mark_cpu(0)
    _mark_cpu(1)
   end
   if _draw then
    local d,i=true,0
    while d and i<stat(11) do
     if _map_display(i) then d=_draw() end
     i+=1
    end
    _map_display(0)
   end
   _mark_cpu(2)
   _update_framerate()
   flip()
  end
 end
end
if _mainloop then _mainloop() end
