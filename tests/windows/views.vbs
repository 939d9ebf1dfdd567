' Both classes by their ProgIDs in this bitness, run after the other bitness's module was
' unregistered: the keys both registry views share must still lead here.
Dim k, name
For Each name In Array("Halvenor.Keys", "Halvenor.Keys.1", "Halvenor.Keys.2")
    On Error Resume Next
    Set k = Nothing
    Set k = CreateObject(name)
    CheckNoError "CreateObject " & name
    On Error GoTo 0
    If Not k Is Nothing Then
        k.Generate DSAkey, 1024
        CheckEqual name & " serves its members", k.BitCount(DSAkey), 1024
    End If
Next
Summary
