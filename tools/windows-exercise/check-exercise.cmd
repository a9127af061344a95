@echo off
rem Builds the check of your pairview_blank\convertCvGl.cpp with the compiler in this folder,
rem and runs it: one line for each picture, and the verdict. Exit status 0 when all are right.
"%~dp0exercise\exercise.exe" check
exit /b %errorlevel%
