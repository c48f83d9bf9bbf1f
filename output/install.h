// Installing the output folder into the program: the services of the view
// that the output provides.
#pragma once

// The view reads the machine table "TVIX-TBL.DEF" of the working folder
// when it starts; the measure-media command reaches the work-area frame and
// the wait cursor; the rebuild call of the variable text runs on the
// user-interface thread.
void install_output();
