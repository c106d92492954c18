@echo off
rem Writes back the area as the first install found it, then removes what install.cmd put
rem in the fixed folder. The log and the backups stay, before-install.bak too: a later
rem install keeps it, so an uninstall always goes back to the area before the first one.
rem The exit code is Orvelt's status.
setlocal
set "home=%ProgramData%\Orvelt"
if not exist "%home%\orvelt.exe" exit /b 0
"%home%\orvelt.exe" -console -silent -verify -log "%home%\orvelt.log" -restore "%home%\before-install.bak"
set status=%errorlevel%
if %status% neq 0 exit /b %status%
del "%home%\fleet.csv" "%home%\orvelt.exe"
exit /b 0
