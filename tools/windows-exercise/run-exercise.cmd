@echo off
rem Builds pairview_blank.exe from your pairview_blank\convertCvGl.cpp with the compiler in
rem this folder, and starts it: the OpenCV window and the OpenGL one, as pairview shows them.
"%~dp0exercise\exercise.exe" run
exit /b %errorlevel%
