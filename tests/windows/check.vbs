' Checks shared by the VBScript suites. Wine's script host cannot include a file, so
' scripts/test-windows puts this file in front of each suite. Every suite ends with Summary,
' whose one line "N passed, M failed" is what the runner reads: a script error prints nothing.
Option Explicit

Const RSAkey = 0
Const DSAkey = 1

Dim passed, failed, fso, workDir, expectDir
passed = 0
failed = 0
Set fso = CreateObject("Scripting.FileSystemObject")
workDir = WScript.Arguments(0)
expectDir = workDir & "\expect"

Sub Pass()
    passed = passed + 1
End Sub

Sub Fail(name, detail)
    failed = failed + 1
    WScript.Echo "FAIL " & name & ": " & detail
End Sub

Sub CheckTrue(name, ok)
    If ok Then
        Pass
    Else
        Fail name, "false"
    End If
End Sub

Sub CheckEqual(name, got, want)
    If CStr(got) = CStr(want) Then
        Pass
    Else
        Fail name, "got [" & got & "] want [" & want & "]"
    End If
End Sub

' Called right after a call made under On Error Resume Next.
Sub CheckError(name, code, message)
    Dim n, d, s
    n = Err.Number
    d = Err.Description
    s = Err.Source
    Err.Clear
    If n = code And d = message And s = "Halvenor.Keys.1" Then
        Pass
    Else
        Fail name, "got " & n & " [" & d & "] from [" & s & "], want " & code & " [" & message & "]"
    End If
End Sub

Sub CheckNoError(name)
    Dim n, d
    n = Err.Number
    d = Err.Description
    Err.Clear
    If n = 0 Then
        Pass
    Else
        Fail name, "error " & n & " " & d
    End If
End Sub

' A file of the runner's expected values, line ends dropped at its end.
Function Expected(name)
    Dim text
    text = fso.OpenTextFile(expectDir & "\" & name).ReadAll
    Do While Len(text) > 0 And (Right(text, 1) = vbLf Or Right(text, 1) = vbCr)
        text = Left(text, Len(text) - 1)
    Loop
    Expected = text
End Function

' Line ends as LF and none at the end, so texts from either side compare.
Function Lines(text)
    Lines = Replace(text, vbCrLf, vbLf)
    Do While Len(Lines) > 0 And Right(Lines, 1) = vbLf
        Lines = Left(Lines, Len(Lines) - 1)
    Loop
End Function

' A byte string (each character one byte of the ANSI code page) as lower-case hex.
Function HexBytes(text)
    Dim i, h
    HexBytes = ""
    For i = 1 To Len(text)
        h = LCase(Hex(Asc(Mid(text, i, 1))))
        If Len(h) < 2 Then h = "0" & h
        HexBytes = HexBytes & h
    Next
End Function

Function NewKeys()
    Set NewKeys = CreateObject("Halvenor.Keys")
End Function

Sub Summary()
    WScript.Echo passed & " passed, " & failed & " failed"
End Sub
