' A key copied through the PrivateKey string under a double-byte code page (932, run with a
' Japanese locale): the copy is the key, or PrivateKey fails with 30021; never another key.
' The C++ client checks the bytes of PublicKey and FingerPrint under the same page.
Dim k, copy, text
Set k = NewKeys()
k.Load workDir & "\rsa.pem"
On Error Resume Next
text = k.PrivateKey(RSAkey)
If Err.Number = 0 Then
    Set copy = NewKeys()
    copy.PrivateKey(RSAkey) = text
    CheckNoError "PrivateKey put of what PrivateKey gave"
    CheckEqual "the copied key is the key", copy.PublicKeyOpenSSH(RSAkey), Expected("rsa.openssh")
Else
    CheckError "PrivateKey the code page cannot carry", 30021, "The text cannot be carried by the code page."
End If
' Text results are ASCII and stay as they are.
CheckEqual "PublicKeyOpenSSH under 932", k.PublicKeyOpenSSH(RSAkey), Expected("rsa.openssh")
CheckNoError "PublicKeyOpenSSH under 932"
On Error GoTo 0
Summary
