-- Unknown words, set_title without a title and go_back without a
-- breadcrumb are only a message.
extcmd("no_such_word")
extcmd("set_title")
extcmd("go_back")
extcmd("breadcrumb")
extcmd(42)
printh("after")
