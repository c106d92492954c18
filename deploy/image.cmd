@echo off
rem The imaging step of a task sequence (WinPE or the full system): writes the image's name
rem and today's date to PRELOADPROFILE, making a new machine's area usable first.
rem   image.cmd <image name>
setlocal
if "%~1"=="" (echo image.cmd: give the image's name 1>&2 & exit /b 1)
set "today="
for /f %%d in ('call "%~dp0today.cmd"') do set "today=%%d"
if not defined today exit /b 1
set "image=PRELOADPROFILE.IMAGE=%~1"
"%~dp0orvelt.exe" -console -silent -set "%image%" "PRELOADPROFILE.IMAGEDATE=%today%"
set status=%errorlevel%
if %status% neq 5 exit /b %status%
rem 5: a new machine's area was never initialized (or its header is damaged).
"%~dp0orvelt.exe" -console -silent -initialize
if errorlevel 1 exit /b %errorlevel%
"%~dp0orvelt.exe" -console -silent -set "%image%" "PRELOADPROFILE.IMAGEDATE=%today%"
exit /b %errorlevel%
