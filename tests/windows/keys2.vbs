' Keys2 by name ("Halvenor.Keys.2"): the new key types from peer-made files, the members after
' IKeys's, and the files SaveAs writes for the runner to check with the peers. Argument 1 is the
' prefix of those files.
Dim out
out = workDir & "\" & WScript.Arguments(1)
Const ED25519key = 2
Const ECDSAkey = 3

Sub CheckKeys2Error(name, code, message)
    Dim n, d, s
    n = Err.Number
    d = Err.Description
    s = Err.Source
    Err.Clear
    If n = code And d = message And s = "Halvenor.Keys.2" Then
        Pass
    Else
        Fail name, "got " & n & " [" & d & "] from [" & s & "], want " & code & " [" & message & "]"
    End If
End Sub

Function FirstWord(text)
    FirstWord = Left(text, InStr(text & " ", " ") - 1)
End Function

Function NewKeys2()
    Set NewKeys2 = CreateObject("Halvenor.Keys.2")
End Function

Dim k, files, i, parts, t, saved, formats, f, expectKey, x
' file | password ("-" for none) | key type | expected key | comment
files = Array( _
    "ed25519|-|2|ed25519|ed@hvn", "ed25519.ppk|secret|2|ed25519|ed@hvn", _
    "ecdsa384.pem|-|3|ecdsa384|", "ecdsa256|secret|3|ecdsa256|ec@hvn", "rsa.pem|-|0|rsa|")
For i = 0 To UBound(files)
    parts = Split(files(i), "|")
    Set k = NewKeys2()
    On Error Resume Next
    If parts(1) = "-" Then
        t = k.LoadKey(workDir & "\" & parts(0))
    Else
        t = k.LoadKey(workDir & "\" & parts(0), parts(1))
    End If
    If Err.Number = 0 Then
        On Error GoTo 0
        expectKey = parts(3)
        CheckEqual parts(0) & " LoadKey's slot", t, parts(2)
        CheckTrue parts(0) & " HasKey", k.HasKey(t)
        CheckEqual parts(0) & " KeyTypeName", k.KeyTypeName(t), FirstWord(Expected(expectKey & ".openssh"))
        CheckEqual parts(0) & " PublicKeyOpenSSH", k.PublicKeyOpenSSH(t), Expected(expectKey & ".openssh")
        CheckEqual parts(0) & " Fingerprint", k.Fingerprint(t), Expected(expectKey & ".sha256")
        CheckEqual parts(0) & " Fingerprint MD5", k.Fingerprint(t, "MD5"), "MD5:" & Expected(expectKey & ".md5colons")
        If parts(4) <> "" Then CheckEqual parts(0) & " Comment", k.Comment(t), parts(4)
    Else
        CheckNoError "LoadKey " & parts(0)
        On Error GoTo 0
    End If
Next

' Names differ from IKeys's only in case: a script's spelling picks the member.
Set k = NewKeys2()
k.LoadKey workDir & "\rsa.pem"
CheckEqual "Keys2 FingerPrint is IKeys's MD5 byte string", HexBytes(k.FingerPrint(0)), Expected("rsa.md5")
CheckEqual "Keys2 Fingerprint is ssh-keygen's text", k.Fingerprint(0), Expected("rsa.sha256")

' SaveAs in every format a type has, read back here; the runner reads them with the peers.
' Variables carry every argument, as scripts pass them.
Dim keyFiles, pw, fmt
keyFiles = Array("ed25519|2|openssh ppk ppk2 pkcs8", "ecdsa384.pem|3|openssh ppk ppk2 pkcs8 pem")
pw = "pass1234"
For i = 0 To UBound(keyFiles)
    parts = Split(keyFiles(i), "|")
    t = CInt(parts(1))
    Set k = NewKeys2()
    k.LoadKey workDir & "\" & parts(0)
    k.Comment(t) = "saved by hvnKeys"
    formats = Split(parts(2), " ")
    For Each f In formats
        fmt = f
        k.SaveAs t, out & "_" & parts(0) & "." & fmt, fmt
        k.SaveAs t, out & "_" & parts(0) & "_enc." & fmt, fmt, pw
        Set saved = NewKeys2()
        CheckEqual parts(0) & " SaveAs " & fmt & " then LoadKey", saved.LoadKey(out & "_" & parts(0) & "_enc." & fmt, pw), t
        CheckEqual parts(0) & " SaveAs " & fmt & " key", saved.PublicKeyOpenSSH(t), k.PublicKeyOpenSSH(t)
        CheckTrue parts(0) & " PrivateKeyText " & fmt, InStr(k.PrivateKeyText(t, fmt), "-----BEGIN ") = 1 Or fmt = "ppk" Or fmt = "ppk2"
    Next
Next

' Refusals, with Keys2's own codes and the class's ProgID as their source.
Set k = NewKeys2()
k.LoadKey workDir & "\ed25519"
On Error Resume Next
k.SaveAs ED25519key, out & "_never.key", "xml"
CheckKeys2Error "SaveAs of an unknown format", 30015, "Unknown output format."
k.SaveAs ED25519key, out & "_never.pem", "pem"
CheckKeys2Error "SaveAs of a format the type lacks", 30013, "The key type has no form in this format."
CheckTrue "A refused SaveAs writes nothing", Not fso.FileExists(out & "_never.pem")
x = k.ToXmlString(ED25519key, False)
CheckKeys2Error "ToXmlString of an Ed25519 key", 30013, "The key type has no form in this format."
CheckTrue "An empty slot has no key", Not k.HasKey(ECDSAkey)
On Error GoTo 0

' A signature, checked here and by ssh-keygen; the runner also signs one for Verify to read.
Dim sig, stream
sig = k.Sign(ED25519key, "hello, world", "file")
CheckTrue "Verify of its own signature", k.Verify(sig, "hello, world", "file")
CheckTrue "Verify of other data is false", Not k.Verify(sig, "hello, world!", "file")
Set stream = fso.CreateTextFile(out & "_hello.sig", True)
stream.Write sig
stream.Close
CheckTrue "Verify of ssh-keygen's signature", k.Verify(fso.OpenTextFile(workDir & "\hello.sig").ReadAll, "hello, world", "file")

' A user certificate signed by the Ed25519 slot for the ECDSA key; the runner has ssh-keygen -L
' read it.
Dim cert, info
On Error Resume Next
cert = k.Certify(ED25519key, Expected("ecdsa256.openssh"), "windows-test", "alice,bob", "always", "forever", "user", 42)
CheckNoError "Certify"
CheckTrue "Certify gives a certificate line", InStr(cert, "ecdsa-sha2-nistp256-cert-v01@openssh.com ") = 1
CheckTrue "CertificateCheck of our certificate", k.CertificateCheck(cert)
CheckTrue "CertificateCheck against the CA's public line", k.CertificateCheck(cert, k.PublicKeyOpenSSH(ED25519key))
CheckTrue "CertificateCheck against another CA is false", Not k.CertificateCheck(cert, Expected("ed25519_other.openssh"))
info = k.CertificateInfo(cert)
CheckNoError "CertificateInfo"
CheckTrue "CertificateInfo names the key ID", InStr(info, "Key ID: ""windows-test""") > 0
CheckTrue "CertificateInfo gives the serial", InStr(info, "Serial: 42") > 0
On Error GoTo 0
Set stream = fso.CreateTextFile(out & "_cert-cert.pub", True)
stream.Write cert & vbLf
stream.Close

Summary
