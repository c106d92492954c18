# Detection: prints "installed" when this machine's area holds its row of the table that
# install.cmd kept, and nothing otherwise. It exits 0 in every case: for the deployment
# tools a non-zero exit means that detection failed, not that the data is missing.
$home_ = Join-Path $env:ProgramData 'Orvelt'
$orvelt = Join-Path $home_ 'orvelt.exe'
$table = Join-Path $home_ 'fleet.csv'
if ((Test-Path -LiteralPath $orvelt) -and (Test-Path -LiteralPath $table)) {
  & $orvelt -console -check -set-from-table $table *> $null
  if ($LASTEXITCODE -eq 0) { 'installed' }
}
exit 0
