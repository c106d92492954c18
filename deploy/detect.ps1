# Detection: prints "installed" when this machine's area holds its row of the table that
# install.cmd kept, and nothing otherwise. It exits 0 in every case: for the deployment
# tools a non-zero exit means that detection failed, not that the data is missing.
$folder = Join-Path $env:ProgramData 'Orvelt'
$orvelt = Join-Path $folder 'orvelt.exe'
$table = Join-Path $folder 'fleet.csv'
if ((Test-Path -LiteralPath $orvelt) -and (Test-Path -LiteralPath $table)) {
  & $orvelt -console -check -set-from-table $table *> $null
  if ($LASTEXITCODE -eq 0) { 'installed' }
}
exit 0
