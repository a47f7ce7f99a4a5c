-- printed by the packaged player
printh("hello from the package")
printh(6 * 7)
