# Requirement: prints "applicable" when this machine has a row in the table, so that a
# machine outside the fleet table (status 14) is "not applicable" instead of a failure.
# It runs before the package is on the machine, so it carries the table's key column
# itself: paste the table's first column (SERIAL or COMPUTERNAME, the header included)
# between the two @' lines. Keys compare as Orvelt compares them: blanks around ignored,
# case-blind.
$keys = @'
SERIAL
'@ -split "`r?`n" | ForEach-Object { $_.Trim() } | Where-Object { $_ -ne '' }
$column = $keys[0]
if ($column -eq 'SERIAL') {
  $mine = (Get-CimInstance -ClassName Win32_BIOS).SerialNumber
} else {
  $mine = $env:COMPUTERNAME
}
if ($mine -and ($keys | Select-Object -Skip 1) -contains $mine.Trim()) { 'applicable' }
exit 0
