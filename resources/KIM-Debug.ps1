<#
    KIM-Debug.ps1 - Diagnose der KIM-Anbindung einer Praxis (nur lesend).

    Das Skript prüft, ohne etwas zu verändern:
      1. den Windows-Dienst des KIM-Clientmoduls,
      2. die Konfigurationsdateien des KIM-Clientmoduls und die darin eingetragene Konnektor-Adresse,
      3. die Erreichbarkeit des Konnektors (Ports 443 und 9443),
      4. die Namensauflösung (DNS) der KIM-Dienste aus der Konfiguration.

    Aufruf: powershell.exe -ExecutionPolicy RemoteSigned -file KIM-Debug.ps1 [-KonnektorAdresse 10.0.0.1]
#>
param(
    [string]$KonnektorAdresse = "",
    [int]$TimeoutMs = 3000
)

$ErrorActionPreference = "Continue"

function Write-Section([string]$Titel) {
    Write-Host ""
    Write-Host "--- $Titel ---" -ForegroundColor Yellow
}

function Write-Ok([string]$Text)     { Write-Host "[√] $Text" -ForegroundColor Green }
function Write-Fehler([string]$Text) { Write-Host "[X] $Text" -ForegroundColor Red }
function Write-Info([string]$Text)   { Write-Host " > $Text" }

function Test-TcpPort([string]$HostName, [int]$Port) {
    $client = New-Object System.Net.Sockets.TcpClient
    try {
        $task = $client.ConnectAsync($HostName, $Port)
        if ($task.Wait($TimeoutMs) -and $client.Connected) { return $true }
        return $false
    } catch {
        return $false
    } finally {
        $client.Dispose()
    }
}

$istWindows = ($env:OS -eq "Windows_NT")

Write-Host "KIM-Debug (nur lesend) - $(Get-Date -Format 'dd.MM.yyyy HH:mm:ss')" -ForegroundColor Yellow

# 1. Dienst des KIM-Clientmoduls
Write-Section "Windows-Dienst des KIM-Clientmoduls"
if ($istWindows) {
    $dienste = Get-Service -ErrorAction SilentlyContinue |
        Where-Object { $_.Name -match "KIM|Clientmodul" -or $_.DisplayName -match "KIM|Clientmodul" }
    if (-not $dienste) {
        Write-Fehler "Kein Dienst eines KIM-Clientmoduls gefunden."
    }
    foreach ($d in $dienste) {
        if ($d.Status -eq "Running") { Write-Ok "$($d.DisplayName) ($($d.Name)): läuft" }
        else { Write-Fehler "$($d.DisplayName) ($($d.Name)): $($d.Status)" }
    }
} else {
    Write-Info "Kein Windows-System: Dienstprüfung übersprungen."
}

# 2. Konfiguration des KIM-Clientmoduls
Write-Section "Konfiguration des KIM-Clientmoduls"
$suchorte = @($env:ProgramFiles, ${env:ProgramFiles(x86)}, $env:ProgramData, (Get-Location).Path) |
    Where-Object { $_ -and (Test-Path -LiteralPath $_) }
$konfigDateien = @()
$endungen = @(".properties", ".conf", ".cfg", ".ini", ".xml", ".json")
foreach ($ort in $suchorte) {
    # Die Endungen filtert Where-Object: Windows PowerShell 5.1 übergeht -Depth, sobald -Include
    # angegeben ist, und durchsuchte dann die ganzen Programmordner.
    $konfigDateien += Get-ChildItem -LiteralPath $ort -Recurse -Depth 4 -File -ErrorAction SilentlyContinue |
        Where-Object { $endungen -contains $_.Extension.ToLowerInvariant() -and $_.FullName -match "KIM|Clientmodul" }
}
$konfigDateien = $konfigDateien | Sort-Object FullName -Unique
$dienstHosts = @()
if (-not $konfigDateien) {
    Write-Fehler "Keine Konfigurationsdatei eines KIM-Clientmoduls gefunden."
}
foreach ($datei in $konfigDateien) {
    Write-Info $datei.FullName
    $zeilen = Get-Content -LiteralPath $datei.FullName -ErrorAction SilentlyContinue
    foreach ($zeile in $zeilen) {
        if ($zeile -match "(?i)konnektor[^=:]*(host|adresse|address|url|ip)[^=:]*[=:]\s*""?([^""\s<]+)") {
            $wert = $Matches[2]
            Write-Info "   Konnektor-Eintrag: $wert"
            if (-not $KonnektorAdresse) {
                $KonnektorAdresse = ($wert -replace "^https?://", "" -replace "[:/].*$", "")
            }
        }
        if ($zeile -match "(?i)(smtp|pop3|account|kas|am)[^=:]*(host|server|url)[^=:]*[=:]\s*""?([^""\s<]+)") {
            $dienstHosts += ($Matches[3] -replace "^[a-z]+://", "" -replace "[:/].*$", "")
        }
    }
}

# 3. Erreichbarkeit des Konnektors
Write-Section "Erreichbarkeit des Konnektors"
if (-not $KonnektorAdresse) {
    Write-Fehler "Keine Konnektor-Adresse bekannt (Parameter -KonnektorAdresse angeben)."
} else {
    foreach ($port in 443, 9443) {
        if (Test-TcpPort $KonnektorAdresse $port) { Write-Ok "$($KonnektorAdresse):$port erreichbar" }
        else { Write-Fehler "$($KonnektorAdresse):$port nicht erreichbar" }
    }
}

# 4. Namensauflösung der KIM-Dienste
Write-Section "Namensauflösung der KIM-Dienste"
$dienstHosts = $dienstHosts | Where-Object { $_ -and $_ -notmatch "^\d+\.\d+\.\d+\.\d+$" } | Sort-Object -Unique
if (-not $dienstHosts) {
    Write-Info "Keine Dienstnamen in der Konfiguration gefunden."
}
foreach ($name in $dienstHosts) {
    try {
        $adressen = [System.Net.Dns]::GetHostAddresses($name) | ForEach-Object { $_.IPAddressToString }
        Write-Ok "$name -> $($adressen -join ', ')"
    } catch {
        Write-Fehler "$name kann nicht aufgelöst werden"
    }
}

Write-Host ""
Write-Host "KIM-Debug abgeschlossen." -ForegroundColor Yellow
