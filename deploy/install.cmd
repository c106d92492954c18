@echo off
rem Applies this machine's row of fleet.csv, then keeps the exe and the table in a fixed
rem folder, where the detection and uninstall scripts find them: a deployment tool keeps no
rem package content after the install. The exit code is Orvelt's status.
rem %ProgramData% is the same folder for 32- and 64-bit scripts (%ProgramFiles% is not).
setlocal
set "home=%ProgramData%\Orvelt"
set "log=%home%\orvelt.log"
rem The first install keeps the area as it was, under a fixed name for uninstall.cmd;
rem every later one adds a dated backup to the backups folder.
set "backup=%home%\before-install.bak"
rem The folder exists before it is named: "...\" would escape its closing quote.
if exist "%backup%" (
  if not exist "%home%\backups" mkdir "%home%\backups"
  set "backup=%home%\backups"
)
"%~dp0orvelt.exe" -console -silent -verify -backup "%backup%" -log "%log%" -set-from-table "%~dp0fleet.csv"
set status=%errorlevel%
if %status% equ 5 call :initialize
if %status% neq 0 exit /b %status%
copy /y "%~dp0orvelt.exe" "%home%\orvelt.exe" >nul
if errorlevel 1 exit /b 1
copy /y "%~dp0fleet.csv" "%home%\fleet.csv" >nul
if errorlevel 1 exit /b 1
exit /b 0

:initialize
rem 5: the area was never initialized (a new machine), or its header is damaged. Keep its
rem bytes, make it usable, then apply the row.
"%~dp0orvelt.exe" -console -silent -verify -backup "%home%\uninitialized.bak" -log "%log%" -initialize
set status=%errorlevel%
if %status% neq 0 exit /b
rem Its backup is the area as initialized: uninstall.cmd goes back to that.
"%~dp0orvelt.exe" -console -silent -verify -backup "%backup%" -log "%log%" -set-from-table "%~dp0fleet.csv"
set status=%errorlevel%
exit /b
