@echo off
rem Prints today's date as YYYYMMDD in every language of Windows (%date% is written in the
rem locale's own form), from WMI: WinPE needs its WMI component for it. Exits 1 without.
setlocal
set "stamp="
rem The value's line follows the header: YYYYMMDDhhmmss.ffffff+zzz.
for /f "skip=1 tokens=1 delims=. " %%t in ('wmic os get LocalDateTime 2^>nul') do (
  if not defined stamp set "stamp=%%t"
)
if not defined stamp (echo today.cmd: WMI gave no date 1>&2 & exit /b 1)
echo %stamp:~0,8%
